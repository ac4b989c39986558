#include <clocale>

#include "shell/program.h"

int main() {
  // The system's error texts in the user's language where it has them, also
  // for a start that ends before the window system (which does the same).
  std::setlocale(LC_ALL, "");
  return SpekoMain();
}
