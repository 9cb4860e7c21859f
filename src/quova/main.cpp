// The executable: every process role, the GUI and the child modes, enters here.
#include "quova/entry/process_modes.h"

int main(int argc, char** argv) {
    return quova_entry::main(argc, argv);
}
