// The host tosser: tosser [-c SQUISH.CFG] [-f MODULE]... PACKET|FOLDER...
#include "toss_run.h"

int main(int argc, char** argv) { return tosser::tosser_main(argc, argv); }
