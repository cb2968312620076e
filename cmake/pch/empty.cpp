// Holder of the precompiled headers that other targets reuse.
