// Links one window library on its own with the libraries below it: a reference to a higher
// layer is an undefined symbol here.
int main() { return 0; }
