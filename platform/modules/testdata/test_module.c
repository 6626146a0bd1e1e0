/* A small library for the module tests to load. */
int kt_test_answer(void) { return 42; }
