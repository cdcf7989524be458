/*
 * Hands the whole run to tarvel::spusti, which never returns.
 */
#include "lib/zostava.hpp"

int main() { tarvel::spusti(); }
