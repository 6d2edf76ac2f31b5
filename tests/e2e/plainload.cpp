// The planted-DLL scenario's control: loads a library by its bare name, as a
// program that does not restrict the DLL search would, and ends with 0 when
// it was loaded.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
