/* Runs a program with its standard input read from a file, without a shell:
 * hyperfine starts commands directly and has no way of redirecting input, and
 * `protoc --decode` reads the message from standard input. Built static
 * (cc -O2 -static) so that it adds as little as possible; run.sh measures
 * what it adds and takes it off the protoc figures.
 *
 * Usage: stdin_exec INPUT_FILE PROGRAM [ARGUMENT...]
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s INPUT_FILE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        perror(argv[1]);
        return 127;
    }
    if (in != STDIN_FILENO) {
        if (dup2(in, STDIN_FILENO) < 0) {
            perror("dup2");
            return 127;
        }
        close(in);
    }
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    return 127;
}
