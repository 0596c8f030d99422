#include "app/run.hpp"

int main(int argc, char** argv) { vondrel::run(argc, argv); }
