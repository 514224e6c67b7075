#pragma once
// The fields of one operation that a post-processor reads, named after the
// work object of the post-processor interface. The engine's context of an
// operation holds them, and a post's own view of an operation takes them in
// one assignment: one list, so that the two cannot drift apart.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvio {

struct OperationFields {
    std::string WType;
    int WSide = 1;
    double machine_angle = 0.0;
    double WW1 = 0.0, WW2 = 0.0, WW3 = 0.0;
    int WTNo = 0;
    double WTDiameter = 0.0;
    double WTLength = 0.0;
    double WSpeed = 0.0;
    double WFeedrate = 0.0;
    double WZFeedrate = 0.0;
    int WTCooling = 0;
    double WTCoolRatio = 0.0;
    double WTCoolTimeSlice = 0.0;
    long long WUniqueID = -1;  // subprogram number; -1 until numbered
    int WDTCount = 0;
    std::vector<std::int64_t> WDTM;  // per depth step: 1 in material, else 0
    std::vector<double> WDTW;        // per depth step: the wait
    double WXExpMin = 0.0;
    double WXExpMax = 0.0;
    double YofSideZ = 0.0, ZofSideZ = 0.0;  // the face normal's Y and Z
    double cx = 0.0;                         // face-local centre
};

}  // namespace kelvio
