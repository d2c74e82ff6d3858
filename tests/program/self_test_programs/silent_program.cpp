// A program that starts and never answers.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
