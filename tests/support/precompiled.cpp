// The heavy headers that nearly every test program includes (the test framework,
// JSON, fmt, glm and the standard library's larger parts) are compiled once into
// a precompiled header here and reused by every test program.
