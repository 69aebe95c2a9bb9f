// Random numbers, from one process-wide generator seeded from the clock at its first use.
#ifndef TOOLKIT_RANDOM_H
#define TOOLKIT_RANDOM_H

// A whole number from low to high, both included, each equally likely.
int randomInteger(int low, int high);

#endif
