// Stands for a launcher whose run path names a folder beside it.
int main() {
    return 0;
}
