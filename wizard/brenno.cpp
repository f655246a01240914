// brenno: the conversion wizard.
#include "wizard/kyt_shel.h"

int main(int argc, char** argv) { return brenno_main(argc, argv); }
