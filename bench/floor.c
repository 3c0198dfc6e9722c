/* The least a per-action recorder has to do: read the action file and append
 * it to an output file under an exclusive whole-file fcntl lock. Built static
 * (cc -O2 -static) so that no dynamic loading is counted.
 *
 * Usage: floor ACTION_FILE OUTPUT_FILE
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int lock_whole_file(int fd, short type, int command) {
    struct flock request;
    memset(&request, 0, sizeof request);
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    int result;
    do {
        result = fcntl(fd, command, &request);
    } while (result == -1 && errno == EINTR);
    return result;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s ACTION_FILE OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        perror(argv[1]);
        return 1;
    }
    struct stat st;
    if (fstat(in, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    size_t size = (size_t)st.st_size;
    char* data = malloc(size ? size : 1);
    size_t have = 0;
    while (have < size) {
        ssize_t n = read(in, data + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += (size_t)n;
    }
    close(in);

    int out = open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (out < 0) {
        perror(argv[2]);
        return 1;
    }
    if (lock_whole_file(out, F_WRLCK, F_SETLKW) != 0) {
        perror(argv[2]);
        return 1;
    }
    size_t done = 0;
    while (done < have) {
        ssize_t n = write(out, data + done, have - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            perror(argv[2]);
            return 1;
        }
        done += (size_t)n;
    }
    lock_whole_file(out, F_UNLCK, F_SETLK);
    close(out);
    free(data);
    return 0;
}
