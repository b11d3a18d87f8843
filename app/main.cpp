/*
 * Passes the command line to lirvoMain and returns its exit code.
 */
#include "app/Shell.h"

int main(int argc, char** argv) { return lirvo::lirvoMain(argc, argv); }
