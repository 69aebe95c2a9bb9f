// The process entry: the toolkit's start-up, running the program's studentMain.
#include "toolkit/console.h"

int main(int argc, char* argv[]) {
    return startProgram(argc, argv, studentMain);
}
