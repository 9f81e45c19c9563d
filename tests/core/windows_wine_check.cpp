// Fails on purpose with a status of its own, so that a test run can tell a program that ran
// and failed from one that Wine never started.
#include <cstdio>

int main() {
  std::puts("wine check: running, failing on purpose");
  return 3;
}
