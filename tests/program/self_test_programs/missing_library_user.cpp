// A program that needs a library found only beside it: copied elsewhere alone, the loader
// cannot start it (exit 127).
int MissingLibraryValue();

int main() {
    return MissingLibraryValue();
}
