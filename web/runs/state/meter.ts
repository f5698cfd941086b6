// The chat's context meter, which the run views carry: its arithmetic and store live with the
// live events that feed it, where the composer's ring reads them too.
export * from "../../core/live/meter";
