// Entry point of the Tagsmith program.

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Tagsmith 1.0.0\n");
    std::printf("Neither the window nor the batch commands are available in this build.\n");
    return argc > 1 ? 1 : 0;
}
