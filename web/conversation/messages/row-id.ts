import { createContext } from "react";

/** The id of the message a step belongs to (its output is read by it). */
export const MessageIdContext = createContext<string | null>(null);
