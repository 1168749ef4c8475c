#pragma once

#include "ops/results.h"

namespace pgm::ops {

// The system's own number for each result: the code an outcome carries and the one the operator
// sees where a line shows it ("Set VadPara error : 1"). They are written once, beside each result's
// name, in the family's table (result_table.cpp).
int SystemCode(MultiWireResult result);
int SystemCode(SwdResult result);
int SystemCode(DownloadResult result);
int SystemCode(HandshakeResult result);
int SystemCode(SetupResult result);
int SystemCode(ConnectionResult result);
int SystemCode(IdWriteResult result);
// The request that "USB responsed N error!" names when the firmware update could not write it:
// 1 the erase, 2 an image block, 3 the image record, 4 the configuration words; 0 for every other
// result, which shows no number.
int SystemCode(FirmwareUpdateResult result);
// "WrOnce return:" shows the result of the report that ended a page.
int SystemCode(BlockResult result);

}  // namespace pgm::ops
