#pragma once

// Reachability signs. (Declarations to be completed by the catalogue-access work.)
