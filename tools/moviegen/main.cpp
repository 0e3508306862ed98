// moviegen: writes a test movie (a moving bar, the frame number as blocks and a tone), so that
// the demo's movie is made at build time rather than kept as a binary file.
//   moviegen [-s WIDTHxHEIGHT] [-r FPS] [-n FRAMES] [-t HERTZ] OUT.mpg|OUT.avi|OUT.wmv
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "moviegen/movie_writer.h"

int main(int argc, char** argv) {
    TestMovie movie;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (value && std::strcmp(argv[i], "-s") == 0 && std::sscanf(argv[i + 1], "%dx%d", &movie.width, &movie.height) == 2) {
            ++i;
        } else if (value && std::strcmp(argv[i], "-r") == 0) {
            movie.fps = std::atoi(argv[++i]);
        } else if (value && std::strcmp(argv[i], "-n") == 0) {
            movie.frames = std::atoi(argv[++i]);
        } else if (value && std::strcmp(argv[i], "-t") == 0) {
            movie.toneHz = std::atof(argv[++i]);
        } else if (argv[i][0] != '-' && out.empty()) {
            out = argv[i];
        } else {
            out.clear();
            break;
        }
    }
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return out.size() > n && out.compare(out.size() - n, n, suffix) == 0;
    };
    if (endsWith(".mpg")) {
        movie.kind = TestMovieKind::MPEG;
    } else if (endsWith(".wmv")) {
        movie.kind = TestMovieKind::WMV;
    } else if (!endsWith(".avi")) {
        std::fprintf(stderr, "usage: moviegen [-s WIDTHxHEIGHT] [-r FPS] [-n FRAMES] [-t HERTZ] OUT.mpg|OUT.avi|OUT.wmv\n");
        return 2;
    }
    std::string error;
    if (WriteTestMovie(out, movie, &error) != 0) {
        std::fprintf(stderr, "moviegen: cannot write %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
