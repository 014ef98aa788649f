// A library in the scanner's place that lacks its entry point.
extern "C" int BeamletSomethingElse() { return 1; }
