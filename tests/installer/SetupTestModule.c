/* A library the installer's tests put into packages: its function leaves a line in the file that
   the environment names, so a test sees that it was called. */
#include <stdio.h>
#include <stdlib.h>

void ZvSetupTestInitialize(void) {
  const char* path = getenv("ZV_SETUP_TEST_MARK");
  if (!path) return;
  FILE* file = fopen(path, "a");
  if (!file) return;
  fputs("called\n", file);
  fclose(file);
}
