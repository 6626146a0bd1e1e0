// The logical-font record the programs describe fonts with, and the values its fields take.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

struct LogFont {
  int32_t height = 0;  // negative: the em size in pixels; positive: the cell height; 0: default
  int32_t width = 0;   // average character width; 0: as the face's proportions give
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;  // 0 and 400 normal, 700 bold
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::array<char, 32> faceName{};  // code page 932, zero-terminated

  std::string_view face() const {
    return {faceName.data(), strnlen(faceName.data(), faceName.size())};
  }
  // Longer faces are cut at 31 bytes, the room of the record.
  void setFace(std::string_view face) {
    faceName.fill('\0');
    std::memcpy(faceName.data(), face.data(), std::min(face.size(), faceName.size() - 1));
  }

  friend bool operator==(const LogFont&, const LogFont&) = default;
};

constexpr int32_t FW_DONTCARE = 0;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_SEMIBOLD = 600;
constexpr int32_t FW_BOLD = 700;

constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SHIFTJIS_CHARSET = 128;

constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr uint8_t OUT_CHARACTER_PRECIS = 2;
constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint8_t CLIP_CHARACTER_PRECIS = 1;
constexpr uint8_t DEFAULT_QUALITY = 0;
constexpr uint8_t NONANTIALIASED_QUALITY = 3;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;

}  // namespace platform
