export const SlackSection = () => null;
export const TeamsSection = () => null;
export const GchatSection = () => null;
