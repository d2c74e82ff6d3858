#pragma once

// The catalogue page parser. (Declarations to be completed by the parser work.)
