#pragma once

// Reachability verdict, THttp, FetchCatalogue. (To be completed by the catalogue-access work.)
