// Process entry. The GUI and the child-process modes are selected here.
#include <cstdio>

int main() {
    std::fputs("quova: the application window is being assembled; see README.md\n", stderr);
    return 0;
}
