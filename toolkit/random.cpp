// randomInteger and the process-wide generator behind it.
#include "toolkit/random.h"

#include "toolkit/errors.h"

#include <chrono>
#include <random>
#include <string>

int randomInteger(int low, int high) {
    if (low > high) {
        error("randomInteger: low " + std::to_string(low) + " is above high " +
              std::to_string(high));
    }
    // A static local is built once, on the first call that gets past the range check; every later
    // call continues its sequence, so seeding happens only once.
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(low, high)(generator);
}
