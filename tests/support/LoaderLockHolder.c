/* Loaded by HeldLoaderLock (LoaderLock.h): its constructor runs under the
 * dynamic loader's lock, says so on one pipe and waits on the other, so the
 * lock stays taken until the test lets go. */
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void HoldTheLoaderLock(void) {
  const char* entered = getenv("LUMORA_TEST_LOCK_ENTERED_FD");
  const char* release = getenv("LUMORA_TEST_LOCK_RELEASE_FD");
  if (!entered || !release) return;
  char c = 1;
  if (write(atoi(entered), &c, 1) != 1) return;
  while (read(atoi(release), &c, 1) < 0) {
  }
}
