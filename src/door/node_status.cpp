// NODE.<node>: what the BBS's other nodes see of this line.
#include "door/node_status.h"

#include "door/records.h"
#include "door/state.h"
#include "door/sysop_notice.h"
#include "host/dos_files.h"
#include "util/node.h"
#include "util/text.h"

namespace {

constexpr int activityLength = 20;

std::string nodeStatusFileName() {
    return doorConfig.dataPath + "\\" + nodeFileName("NODE.", startup.nodeNumber);
}

}  // namespace

void writeNodeStatus(uint8_t status, const std::string& activity) {
    NodeStatusFields node;
    node.nodeUserName = dropFile.userName;
    node.nodeUserLocation = dropFile.userLocation;
    node.passThrough1114 = dropFile.passThrough1114;
    node.nodePortSpeed = doorConfig.portSpeed;
    node.nodeWho1 = dropFile.who1;
    node.nodeStatus = status;
    node.nodeActivity = fitWidth(activity, activityLength, false);
    node.nodeTimeLeft = dropFile.timeLeftSeconds;
    node.passThrough384 = dropFile.passThrough384;
    node.nodeConference = dropFile.conference;
    node.passThrough1119 = dropFile.passThrough1119;

    // Built from zero bytes every time, so nothing of an earlier record or
    // of a longer text survives behind a field.
    uint8_t record[nodeRecordSize] = {};
    encodeNodeStatus(node, record);

    // Replaced whole, so another node reading it never sees half a record
    // and a full disk leaves the old one. The status is advice to the other
    // nodes: a failure does not stop the door, but the sysop is told.
    const int error = replaceFile(nodeStatusFileName(), record, nodeRecordSize);
    if (error != dosOk) noteToSysop("Node status not written: " + fileFailureText(nodeStatusFileName(), error));
}
