// The whole usage of mmd-inspect, printed for --help and for a command line it cannot start on.
#include "Inspect.h"

namespace {

// The pieces join into one string, so each must carry its own \n. The port and the exit codes are
// written out here as plain text, not taken from constants: a change to either in the code has to
// be repeated by hand.
constexpr char UsageText[] =
    "usage: mmd-inspect FILE                 prints a PMX model, VMD motion or VKD scene as JSON\n"
    "       mmd-inspect --pose MODEL.pmx [--motion MOTION.vmd] --frames 0,10,15.5 [--physics]\n"
    "                                        prints the posed bones at each frame; with --physics\n"
    "                                        played from frame 0 with its rigid bodies\n"
    "       mmd-inspect --bench MODEL.pmx --motion MOTION.vmd --count N [--physics]\n"
    "                                        times N playback frames\n"
    "       mmd-inspect --render MODEL.pmx [--motion MOTION.vmd --frame F] --size WxH --out FILE.png\n"
    "                                        draws the posed model headless into a PNG\n"
    "       mmd-inspect --phone-server MODEL.pmx [--motion MOTION.vmd] [--port P]\n"
    "                                        serves a phone client the drawn model (port 59665)\n"
    "                                        until interrupted\n"
    "       mmd-inspect --help               prints this text\n"
    "A failure exits 1 with the status code, its name and its meaning on standard error; a command\n"
    "line that cannot be used exits 2.\n";

} // namespace

// The caller picks the stream and the exit code. fputs writes the text as it stands, so a percent
// sign added to it would need no escaping, and it adds no newline of its own.
void PrintUsage(std::FILE* stream) {
    std::fputs(UsageText, stream);
}
