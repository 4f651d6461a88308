// The platform layer: small stand-ins, one folder each, for the system
// facilities the program relies on (dates and times, settings, the shell
// namespace, imaging, the Trash...).
