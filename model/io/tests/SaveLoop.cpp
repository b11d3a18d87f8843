// Saves two versions of a project over the file named on its command line, turn about, until killed.
#include "model/io/ProjectFile.h"
#include "model/io/tests/SaveLoopProjects.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const pelorin::File target(argv[1]);
    const lirvo::Project versions[] = {lirvo::test::saveLoopProject(0), lirvo::test::saveLoopProject(1)};
    for (unsigned turn = 0;; ++turn)
        if (const auto error = lirvo::writeProjectFile(target, versions[turn % 2])) {
            std::fprintf(stderr, "%s\n", error->c_str());
            return 1;
        }
}
