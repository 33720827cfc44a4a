#include <cstdio>

int zfdemo_main(int, char**) {
  std::puts("zfdemo: not yet playable");
  return 0;
}
