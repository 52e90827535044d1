// A 10 MB game-logic module for the boot benchmark: one large read-only table, nothing
// registered.
extern "C" {
extern const unsigned char ovix_bench_blob[10u << 20];
const unsigned char ovix_bench_blob[10u << 20] = {1};
}
