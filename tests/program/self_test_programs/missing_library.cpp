// The library that missing_library_user needs.
int MissingLibraryValue() {
    return 0;
}
