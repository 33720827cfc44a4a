// Program entry point; passes the arguments to zfdemo_main and returns its status.
int zfdemo_main(int argc, char** argv);

int main(int argc, char** argv) { return zfdemo_main(argc, argv); }
