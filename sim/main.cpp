// vorlo-player-sim: a simulated vorlo player for demos and end-to-end tests.

#include "sim/program.h"

int main(int argc, char** argv)
{
    return vorlo::sim::SimMain(argc, argv);
}
