// USERS.DAT and the board totals.
#include <string>
#include <vector>

#include "demo_board.h"
#include "door/records.h"

namespace {

const char* const firstNames[] = {"ALICE", "BORIS", "CARMEN", "DMITRI", "ELENA", "FARID", "GRETA", "HIRO",
                                  "INGRID", "JONAS", "KEIKO", "LARS", "MARTA", "NIKO", "OLGA", "PAVEL"};
const char* const lastNames[] = {"ABERNATHY", "BLACKWOOD", "CASTELLANOS", "DUBROVSKY", "EVERHART",
                                 "FITZGERALD", "GALLOWAY", "HOLLINGSWORTH", "IVANOVA", "JANKOWSKI"};
constexpr size_t firstCount = sizeof firstNames / sizeof firstNames[0];
constexpr size_t lastCount = sizeof lastNames / sizeof lastNames[0];
constexpr size_t usersPerWrite = 1024;

// Names are unique by their number; every 37th is stretched to the full 30
// characters so the report's cut to 18 shows.
std::string userName(int index, DemoRandom& random) {
    std::string name = std::string(firstNames[random.below(firstCount)]) + " " + lastNames[random.below(lastCount)] +
                       " " + std::to_string(index + 1);
    if (index % 37 == 5) name.resize(30, 'X');
    if (name.size() > 30) name.resize(30);
    return name;
}

// About one in five users has uploaded nothing, one in eleven is hidden,
// and every tenth repeats the previous user's figure, so ties occur.
UserRecordFields makeUser(int index, DemoRandom& random, double previousBytes) {
    UserRecordFields user;
    user.userName = userName(index, random);
    uint32_t kind = random.below(100);
    if (kind < 20) {
        user.uploadBytes = 0.0;
    } else if (index % 10 == 9 && previousBytes > 0.0) {
        user.uploadBytes = previousBytes;
    } else {
        // Most users upload up to 100 MB; one in ten is a heavy uploader
        // with up to 50 GB, which still fits the ranking's 14 columns.
        double megabytes = kind < 90 ? random.below(100) : random.below(50000);
        user.uploadBytes = megabytes * 1.0e6 + static_cast<double>(random.below(1000000));
    }
    user.hiddenUser = random.below(11) == 0 ? 1 : 0;
    return user;
}

// What one user adds to the board's totals: the uploads as USERS.DAT holds
// them, and downloads of up to 6 GB from a stream of their own (so the users
// stay the same for a seed). Files are counted at a few megabytes each.
void addToTotals(BoardStatsFields& totals, double uploadBytes, DemoRandom& downloads) {
    constexpr double bytesPerUpload = 3.5e6, bytesPerDownload = 2.5e6;
    const double downloadBytes = static_cast<double>(downloads.below(6000)) * 1.0e6 +
                                 static_cast<double>(downloads.below(1000000));
    auto files = [](double bytes, double each) {
        return bytes > 0.0 ? static_cast<uint32_t>(bytes / each) + 1u : 0u;
    };
    // The BBS's counters are 32 bits and wrap on a board of millions.
    auto add = [](int32_t counter, uint32_t more) {
        return static_cast<int32_t>(static_cast<uint32_t>(counter) + more);
    };
    totals.statsUploadBytes += uploadBytes;
    totals.statsUploadFiles = add(totals.statsUploadFiles, files(uploadBytes, bytesPerUpload));
    totals.statsDownloadBytes += downloadBytes;
    totals.statsDownloadFiles = add(totals.statsDownloadFiles, files(downloadBytes, bytesPerDownload));
}

}  // namespace

std::vector<BoardStatsFields> writeDemoUsers(const DemoBoard& board) {
    DemoRandom random{board.seed};
    DemoRandom downloads{board.seed ^ 0xD0A1u};
    std::vector<BoardStatsFields> totals(static_cast<size_t>(board.boardFiles));
    const std::string path = board.dataDir + "/USERS.DAT";
    // Written in blocks of many records: one large write each, like the
    // door's reader.
    RecordFile file;
    int error = recordCreate(file, path, userRecordSize * usersPerWrite);
    if (error != dosOk) demoFail(path, error);
    std::vector<uint8_t> block(userRecordSize * usersPerWrite);
    double previous = 0.0;
    size_t filled = 0;
    for (int i = 0; i < board.users; ++i) {
        UserRecordFields user = makeUser(i, random, previous);
        previous = user.uploadBytes;
        // Users are spread over the totals files in turn.
        if (!totals.empty()) addToTotals(totals[static_cast<size_t>(i) % totals.size()], user.uploadBytes, downloads);
        encodeUserRecord(user, block.data() + filled * userRecordSize);
        if (++filled == usersPerWrite) {
            if ((error = recordWrite(file, block.data())) != dosOk) demoFail(path, error);
            filled = 0;
        }
    }
    file.recordSize = filled * userRecordSize;
    if (filled > 0 && (error = recordWrite(file, block.data())) != dosOk) demoFail(path, error);
    if ((error = recordClose(file)) != dosOk) demoFail(path, error);
    return totals;
}

void writeDemoBoardStats(const DemoBoard& board, const std::vector<BoardStatsFields>& totals) {
    std::vector<uint8_t> record(boardStatsRecordSize);
    auto writeOne = [&](int n, const BoardStatsFields& stats) {
        encodeBoardStats(stats, record.data());
        writeDemoRecordFile(board.dataDir + "/BBS" + std::to_string(n) + ".DAT", boardStatsRecordSize,
                            record.data(), 1);
    };
    for (size_t n = 0; n < totals.size(); ++n) writeOne(static_cast<int>(n) + 1, totals[n]);
    // The door stops at the first missing file and never reads this one, so
    // figures that belong to nobody show if it ever did.
    if (board.gapFile > board.boardFiles + 1) {
        BoardStatsFields stray;
        stray.statsUploadFiles = 999999;
        stray.statsUploadBytes = 9.99e12;
        writeOne(board.gapFile, stray);
    }
}
