/* Debugging libraries with some of the entry points only, for the bridge's tests. Each counts
   the calls it receives; the tests read the count through debugVariantCalls. */
#include <stdint.h>

static int calls;

int debugVariantCalls(void) { return calls; }

#ifdef KT_WINDOW_ONLY
/* The window's two entry points and no notice. */
void createDebugWindow(void* window, void* game) {
  (void)window;
  (void)game;
  ++calls;
}
void destroyDebugWindow(void) { ++calls; }
#else
/* Every notice but no window to create. */
void destroyDebugWindow(void) { ++calls; }
void setDebugCode(int32_t code, const char* text) {
  (void)code;
  (void)text;
  ++calls;
}
#endif
