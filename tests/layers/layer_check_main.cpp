// The program each layer is linked into whole; it is never run.
int main() { return 0; }
