#include "toolkit/console.h"

int main(int argc, char* argv[]) {
    return startProgram(argc, argv, studentMain);
}
