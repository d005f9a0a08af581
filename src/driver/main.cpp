/*
 * Runs quelbra on the process's arguments; if that returns, main yields 0.
 */
#include "driver/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) { quelbra::RunQuelbra(quelbra::ProgramArguments(argc, argv)); }
