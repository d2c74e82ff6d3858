/*
 * Checks the rules that sort catalogue files by name, mostly as tables of cases run through one
 * loop each. An extension yields a kind number, and the kind decides whether a file is versioned
 * and whether it is a document. The later tests start from whole names: they take the extension
 * off, choose between the documents and the program folder, and tell names that stay inside their
 * destination from names that do not.
 */
#include "local_installation/CV6_installable_files_types.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct KindCase {
    const char16_t* extension;
    FileKind kind;
};

// White space around the extension and one leading dot are optional, so "exe" and " .txt " are
// recognised, but ". exe" and "..exe" are not. Whatever matches no known extension, the empty text
// included, gets 17.
const KindCase kKinds[] = {
    {u".exe", 0},       {u".EXE", 0},  {u".Exe", 0},   {u"exe", 0},    {u" .txt ", 9},
    {u"\t.dll\r\n", 1}, {u".bpl", 2},  {u".dat", 3},   {u".zip", 4},   {u".hlp", 5},
    {u".cnt", 6},       {u".pdf", 7},  {u".ini", 8},   {u".txt", 9},   {u".stp", 10},
    {u".xml", 11},      {u".tag", 12}, {u".rtf", 13},  {u".chm", 14},  {u".els", 15},
    {u".res", 16},      {u"", 17},     {u".", 17},     {u".htm", 17},  {u".html", 17},
    {u".jpg", 17},      {u".doc", 17}, {u"..exe", 17}, {u". exe", 17}, {u".ex", 17},
    {u".\u00C9XE", 17},  // only A to Z are folded
};

TEST(FileKinds, OfExtensions) {
    for (const KindCase& c : kKinds) {
        const QString extension = QString::fromUtf16(c.extension);
        EXPECT_EQ(FileKindOf(extension), c.kind) << extension.toStdString();
    }
}

struct SetCase {
    FileKind kind;
    bool versioned;
    bool document;
};

// The two sets do not overlap, and some kinds are in neither, such as 4 and 7. Numbers past 17 are
// not rejected; they simply belong to no set.
const SetCase kSets[] = {
    {0, true, false},   {1, true, false},   {2, true, false},   {3, false, true},
    {4, false, false},  {5, false, true},   {6, false, true},   {7, false, false},
    {8, false, true},   {9, false, true},   {10, false, true},  {11, false, true},
    {12, false, true},  {13, false, true},  {14, false, true},  {15, false, true},
    {16, false, false}, {17, false, false}, {18, false, false}, {255, false, false},
};

TEST(FileKinds, SetMembership) {
    for (const SetCase& c : kSets) {
        EXPECT_EQ(IsVersionedKind(c.kind), c.versioned) << int(c.kind);
        EXPECT_EQ(IsDocumentKind(c.kind), c.document) << int(c.kind);
    }
}

struct NameCase {
    const char16_t* name;
    const char16_t* extension;
    bool inDocuments;
};

// A dot counts only in the last part of the path, with either slash as separator: "v1.2\\readme"
// has no extension. The extension keeps its case, yet ".HLP" still goes to the documents folder.
const NameCase kNames[] = {
    {u"manual\\guide.chm", u".chm", true},
    {u"manual/guide.chm", u".chm", true},
    {u"corvana6.exe", u".exe", false},
    {u"readme", u"", false},
    {u"data.zip", u".zip", false},
    {u"help\\corvana.HLP", u".HLP", true},
    {u"docs\\manual.pdf", u".pdf", false},
    {u"lib\\icons.res", u".res", false},
    {u"settings.ini", u".ini", true},
    {u"archive.tar.txt", u".txt", true},
    {u"v1.2\\readme", u"", false},
    {u"v1.2/readme", u"", false},
    {u"data.d\\notes", u"", false},
    {u".ini", u".ini", true},
    {u"", u"", false},
};

TEST(FileKinds, ExtensionAndDestinationOfCatalogueNames) {
    const QString documents = QStringLiteral("/home/u/Documents/corvan6");
    const QString program = QStringLiteral("/opt/corvana6/");
    for (const NameCase& c : kNames) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(ExtensionOf(name), QString::fromUtf16(c.extension)) << name.toStdString();
        // The chosen folder comes back exactly as passed in, so the documents path stays without a
        // final slash and the program path keeps its own.
        EXPECT_EQ(DestinationFolder(name, documents, program), c.inDocuments ? documents : program)
            << name.toStdString();
    }
}

// Names that would reach outside their destination folder, against names that only look odd.
TEST(FileKinds, ContainedFileNames) {
    // ".." is refused only as a whole path component, so "a/..b/c" passes and "help\\.." fails. A
    // letter before a colon is refused as a drive, while "1:x.txt" passes. A name that ends in a
    // separator is refused too, since it names no file.
    const struct {
        const char16_t* name;
        bool contained;
    } cases[] = {
        {u"corvana6.exe", true},
        {u"help\\guide.chm", true},
        {u"help/sub/guide.chm", true},
        {u"..guide.chm", true},
        {u"guide..chm", true},
        {u"a/..b/c", true},
        {u"./guide.chm", true},
        {u"...", true},
        {u"1:x.txt", true},
        {u"", false},
        {u"..", false},
        {u"../../../../etc/passwd", false},
        {u"..\\..\\..\\..\\proc\\self\\pagemap", false},
        {u"help/../../x.txt", false},
        {u"help\\..", false},
        {u"a/..\\b", false},
        {u"/etc/passwd", false},
        {u"\\etc\\passwd", false},
        {u"\\\\server\\share\\x.dll", false},
        {u"C:\\Windows\\x.dll", false},
        {u"c:x.dll", false},
        {u"help/", false},
        {u"help\\", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(IsContainedFileName(name), c.contained) << name.toStdString();
    }
    // The file system would end the name at the NUL, so it is not the file the row names.
    constexpr char16_t WithNul[] = u"a\0b.txt";
    // The explicit length of 7 carries the NUL into the QString; without it fromUtf16 would stop
    // there and the test would check just "a".
    EXPECT_FALSE(IsContainedFileName(QString::fromUtf16(WithNul, std::size(WithNul) - 1)));
}

}  // namespace
}  // namespace corvana
