// gaulight's entry point on POSIX systems.
#include "gaulight/gaulight_app.h"

int main(int argc, char** argv) {
  return gau::RunGaulight(argc, argv);
}
