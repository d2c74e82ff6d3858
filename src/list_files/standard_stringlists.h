#pragma once

// TStandardStringlist, TDownLoadsList and the program's one download record.
// (Declarations to be completed by the list-files work.)
