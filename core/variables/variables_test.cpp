#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/variables/variables.h"

namespace {

KTString t(const char* s) { return KTString(s, -1); }

struct RecordingDebug : DebugNotices {
  struct Reg {
    std::string name, value;
    int32_t scope;
    bool operator==(const Reg&) const = default;
  };
  bool loaded() const override { return true; }
  void setCode(int32_t, const KTString&) override {}
  void setReg(const KTString& name, const KTString& value, int32_t scope) override {
    regs.push_back({name.text(), value.text(), scope});
  }
  void setTitle(const KTString&) override {}
  void reset() override {}
  void destroyWindow() override {}
  void setBackground(const KTString&) override {}
  void setBustup(int32_t, const KTString*) override {}
  void setGlass(const KTString&, const KTString&, const KTString&) override {}
  std::vector<Reg> regs;
};

struct ExpressionCase {
  std::vector<std::pair<const char*, const char*>> locals;
  const char* expression;
  const char* text;
  int32_t value;
};

TEST(Expressions, OneOperatorReadLeftToRight) {
  // "\x83\x81" is a double-byte character whose trail byte is the lead byte of the
  // full-width operators: "\x81\x7B" straddling it is no "+".
  const ExpressionCase cases[] = {
      {{{"a", "3"}}, "#a=3", "1", 1},
      {{{"a", "03"}}, "#a=3", "1", 1},  // both are numbers
      {{{"a", "x"}}, "#a=3", "0", 0},
      {{{"a", "x"}, {"b", "y"}}, "#a+#b", "xy", 0},
      {{{"a", "1"}, {"b", "2"}}, "#a+#b*3", "6", 6},  // only the last operator counts
      {{}, "5=5", "0", 0},                            // the left 5 names an empty variable
      {{}, "$5=5", "1", 1},
      {{{"a", "3"}}, "#a!=3", "1", 1},  // "!" is dropped with its empty operand
      {{{"a", "4"}}, "#a!3", "1", 1},
      {{{"a", "3"}}, "#a!3", "0", 0},
      {{{"a", "x"}}, "#a!y", "1", 1},
      {{}, "#a!y", "0", 0},  // an empty left never differs
      {{{"a", "x"}}, "#a=x", "1", 1},
      {{}, "#a=", "0", 0},
      {{{"a", "yes"}}, "#a=yes", "1", 1},
      {{{"a", "yes"}, {"yes", "no"}}, "#a=yes", "0", 0},  // a word on the right names a variable
      {{{"a", "3"}, {"b", "3"}}, "#a=b", "1", 1},
      {{{"a", "2"}, {"b", "3"}}, "#a<#b", "1", 1},
      {{{"a", "2"}, {"b", "3"}}, "#a>#b", "0", 0},
      {{{"a", "x"}, {"b", "y"}}, "#a<#b", "xy", 0},
      {{{"a", "7"}}, "#a/2", "3", 3},
      {{{"a", "-7"}}, "#a/2", "-3", -3},
      {{{"a", "-7"}}, "#a%2", "-1", -1},
      {{}, "-5", "-5", -5},  // a leading operator works on 0
      {{}, "+x", "x", 0},
      {{{"a", "12"}}, "#a", "12", 12},
      {{{"a", "w"}}, "#a", "w", 0},
      {{}, "", "", 0},
      {{}, "random(0)", "", 0},
      // Arithmetic wraps at 32 bits and never traps.
      {{{"a", "7"}}, "#a/0", "0", 0},
      {{{"a", "7"}}, "#a%0", "0", 0},
      {{{"m", "-2147483648"}, {"n", "-1"}}, "#m/#n", "-2147483648", INT32_MIN},
      {{{"m", "-2147483648"}, {"n", "-1"}}, "#m%#n", "0", 0},
      {{{"m", "2147483647"}}, "#m+1", "-2147483648", INT32_MIN},
      {{{"m", "65536"}}, "#m*#m", "0", 0},
      // Full-width operators are one character each.
      {{{"a", "3"}}, "#a\x81\x81" "3", "1", 1},                    // "＝"
      {{{"a", "1"}, {"b", "2"}}, "#a\x81\x7B#b", "3", 3},          // "＋"
      {{{"a", "5"}}, "#a\x81\x7C" "1", "4", 4},                    // "－"
      {{{"a", "6"}}, "#a\x81\x96" "7", "42", 42},                  // "＊"
      {{}, "$\x83\x81{", "\x83\x81{", 0},
  };
  for (const ExpressionCase& c : cases) {
    Variables variables;
    for (const auto& [name, value] : c.locals) variables.variable(t(name), false).setValue(t(value));
    KTString text;
    const int32_t value = variables.evaluate(t(c.expression), nullptr, &text);
    EXPECT_EQ(value, c.value) << c.expression;
    EXPECT_STREQ(text.text(), c.text) << c.expression;
  }
}

TEST(Expressions, CurrentValueStandsInForAnEmptyLeftOperand) {
  Variables variables;
  const KTString current = t("10");
  KTString text;
  EXPECT_EQ(variables.evaluate(t("+1"), &current, &text), 11);
  EXPECT_EQ(variables.evaluate(t("*#b"), &current, &text), 0);  // b is empty: "10" followed by ""
  EXPECT_STREQ(text.text(), "10");
  EXPECT_EQ(variables.evaluate(t("5"), &current, nullptr), 5);  // no operator: the value itself
}

TEST(Expressions, OperandsReadVariablesLiteralsAndSeenPictures) {
  RecordingDebug debug;
  Variables variables(&debug);
  variables.markGraphicSeen(t("CG\\bg01.*"));
  variables.markGraphicSeen(t("CG\\hana\\face2.*"));
  const std::pair<const char*, const char*> cases[] = {
      {"graphic(\"bg01\")", "1"}, {"graphic(bg01)", "1"},  {"graphic(bg02", "0"},
      {"graphic(hana\\face2)", "1"}, {"graphic()", ""},     {"graphic", ""},
      {"$#x", "#x"},                {"word", "word"},       {"123", "123"},
  };
  for (const auto& [operand, expected] : cases) {
    KTString result;
    variables.evalOperand(t(operand), result, false);
    EXPECT_STREQ(result.text(), expected) << operand;
  }
  // An empty operand leaves the result alone; only "#" references create variables.
  KTString kept = t("kept");
  variables.evalOperand(KTString(), kept, false);
  EXPECT_STREQ(kept.text(), "kept");
  EXPECT_TRUE(debug.regs.empty());
  variables.evalOperand(t("#x"), kept, false);
  EXPECT_STREQ(kept.text(), "");
  EXPECT_EQ(debug.regs, (std::vector<RecordingDebug::Reg>{{"x", "", 0}}));
}

TEST(Expressions, RandomDrawsTheEngineThreadsUnseededSequence) {
  // A fresh thread starts the sequence 41, 18467, 6334, 26500, ...
  std::vector<int32_t> values;
  std::thread engine([&] {
    Variables variables;
    for (int i = 0; i < 4; ++i) values.push_back(variables.evaluate(t("random(6)"), nullptr, nullptr));
  });
  engine.join();
  EXPECT_EQ(values, (std::vector<int32_t>{41 % 6, 18467 % 6, 6334 % 6, 26500 % 6}));
}

TEST(Variables, GlobalHidesLocalAndEveryReferenceCreates) {
  RecordingDebug debug;
  Variables variables(&debug);
  ScriptVariable& local = variables.variable(t("v"), false);
  local.setValue(t("local"));
  EXPECT_TRUE(variables.hasVariable(t("v")));
  EXPECT_FALSE(variables.hasVariable(t("V")));  // names keep their case
  EXPECT_EQ(debug.regs.size(), 1u);

  // A global lookup does not see the local one and makes its own.
  ScriptVariable& global = variables.variable(t("v"), true);
  EXPECT_NE(&global, &local);
  global.setValue(t("global"));
  EXPECT_STREQ(variables.variable(t("v"), false).value().text(), "global");
  EXPECT_EQ(debug.regs, (std::vector<RecordingDebug::Reg>{{"v", "", 0}, {"v", "", 1}}));

  variables.evaluate(t("#w=1"), nullptr, nullptr);  // a read creates w
  EXPECT_EQ(variables.localVariables().count(), 2);
  EXPECT_EQ(variables.globalVariables().count(), 1);
  EXPECT_STREQ(variables.localVariables().tail()->object->name().text(), "w");

  // "5=5" names the variable 5.
  variables.evaluate(t("5=5"), nullptr, nullptr);
  EXPECT_TRUE(variables.hasVariable(t("5")));
}

TEST(Calc, AssignsTheExpressionToItsVariable) {
  RecordingDebug debug;
  Variables variables(&debug);
  variables.calc(t("a"), t("+1"), KTString());
  EXPECT_STREQ(variables.variable(t("a"), false).value().text(), "1");
  variables.calc(t("#a"), t("+1"), KTString());
  EXPECT_STREQ(variables.variable(t("a"), false).value().text(), "2");
  variables.calc(t("n"), t("-5"), KTString());
  EXPECT_STREQ(variables.variable(t("n"), false).value().text(), "-5");
  variables.calc(t("b"), t("#a*2"), KTString());
  EXPECT_STREQ(variables.variable(t("b"), false).value().text(), "4");
  variables.calc(t("w"), t("hello"), KTString());  // a word that names no variable
  EXPECT_STREQ(variables.variable(t("w"), false).value().text(), "hello");

  const size_t before = debug.regs.size();
  variables.calc(KTString(), t("1"), KTString());  // no workname: nothing at all
  EXPECT_EQ(debug.regs.size(), before);

  variables.calc(t("g"), t("7"), t("GLOBAL"));
  EXPECT_STREQ(variables.globalVariables().head()->object->value().text(), "7");
  EXPECT_EQ(debug.regs.back(), (RecordingDebug::Reg{"g", "7", 1}));
  EXPECT_EQ(debug.regs[debug.regs.size() - 2], (RecordingDebug::Reg{"g", "", 1}));
}

TEST(Calc, TagReadsItsAttributes) {
  Variables variables;
  variables.variable(t("a"), false).setValue(t("21"));
  variables.onCalcTag(t("<CALC workname=\"#b\" operator=\"#a*2\">"));
  EXPECT_STREQ(variables.variable(t("b"), false).value().text(), "42");
  variables.onCalcTag(t("<CALC workname=\"c\" operator=\"+3\" mode=\"global\">"));
  EXPECT_STREQ(variables.variable(t("c"), true).value().text(), "3");
  EXPECT_EQ(variables.globalVariables().count(), 1);
}

}  // namespace
