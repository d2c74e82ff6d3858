#pragma once

// The run log. (To be completed by the update-decision work.)
